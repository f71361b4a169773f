#pragma once

// The pattern of the payment-system credential forms: a logo, one required field per credential
// and "Сохранить", which keeps the record under the form's store key. Secret values are kept in
// the platform's secret store; the record holds a marked reference in their place.

#include <QFrame>
#include <QPointer>
#include <chrono>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/timing.h"
#include "utils/json.h"

class QLineEdit;
class QPushButton;
class QTimer;

struct EpsField
{
    QString label;
    QString hint;
    std::string key; // in the record
    bool secret = false;
};

struct EpsFormSpec
{
    QString name; // in the messages
    std::string storeKey;
    QString logo;                 // asset
    std::vector<EpsField> fields; // in their order on screen
    std::vector<std::string> recordOrder;
};

namespace timing {
// How long the button stays disabled after too many refused presses.
inline Duration epsDisabled{std::chrono::milliseconds(10000)};
} // namespace timing

class EpsForm : public QFrame
{
    Q_OBJECT
public:
    explicit EpsForm(EpsFormSpec spec, QWidget *parent = nullptr);
    ~EpsForm() override;

    QLineEdit *field(const std::string &key) const;
    QPushButton *saveButton() const { return m_button; }
    int refusedCount() const { return m_refused; }
    bool disabledFlag() const { return m_disabled; }
    bool isMarked(const std::string &key) const;
    bool isLoaded() const { return m_loaded; }

    // The press of "Сохранить".
    void handleButtonPress();

    // The value a record holds in place of a secret: {"keychain": key of the secret}.
    static bool isSecretReference(const Json &value);

signals:
    void loaded();              // the record, its secrets included, is in the fields
    void saveFinished(bool ok); // a press with every field filled has been handled

private:
    QCoro::Task<void> load();
    QCoro::Task<void> save();
    void setDisabledFlag(bool disabled);
    void markField(QLineEdit *edit, bool marked);

    EpsFormSpec m_spec;
    std::vector<QLineEdit *> m_edits; // parallel to m_spec.fields
    QPushButton *m_button = nullptr;
    QTimer *m_enableTimer = nullptr;
    int m_refused = 0;
    bool m_disabled = false;
    bool m_loaded = false;
};
