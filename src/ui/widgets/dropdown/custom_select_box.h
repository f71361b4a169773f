#pragma once

// A labelled full-width drop-down form field: grey outline at rest, primary orange while focused,
// red in error; the open list is white and at most 250 high.

#include <QList>
#include <QVariant>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;

class CustomSelectBox : public QWidget
{
    Q_OBJECT
public:
    struct Entry
    {
        QVariant value;
        QString text; // what the list and the field show
    };

    CustomSelectBox(const QVariant &value, const QString &label, const QList<Entry> &entries,
                    std::function<void(const QVariant &)> onChanged, QWidget *parent = nullptr);

    QVariant value() const;
    void setError(bool error);
    bool hasError() const { return m_error; }
    QComboBox *comboBox() const { return m_combo; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle();

    QLabel *m_label = nullptr;
    QComboBox *m_combo = nullptr;
    std::function<void(const QVariant &)> m_onChanged;
    bool m_error = false;
};
