#pragma once

// The settings screen (route "/settings"): company data, the printer and receipt options posted
// as the station settings, the cash desk with the fiscal module's details, the catalogue reload,
// the payment-system credentials and the payment terminal's address.

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <chrono>

#include <qcoro/qcorotask.h>

#include "platform/timing.h"
#include "utils/json.h"

class BusyOverlay;
class QButtonGroup;
class QVariantAnimation;
class QPushButton;
class QScrollArea;
class QToolButton;
class Scaffold;

namespace timing {
// How long "Синхронизировать" keeps the busy overlay.
inline Duration syncOverlay{std::chrono::milliseconds(3000)};
// A tab taking or losing the selected look.
inline Duration settingsTabChange{std::chrono::milliseconds(200)};
// The shown block growing from half its size after a tab change.
inline Duration settingsScaleIn{std::chrono::milliseconds(400)};
} // namespace timing

class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    static const QStringList &codePages();
    static const QStringList &paperSizes();
    static const QStringList &languages();

    explicit SettingsPage(QWidget *parent = nullptr);
    ~SettingsPage() override;

    int tabIndex() const { return m_tab; }
    void setTab(int index);
    QWidget *block() const { return m_block; }
    // How far tab `index` shows the selected look: 0 grey, 1 orange.
    qreal tabLook(int index) const;
    // The shown block's scale: from 0.5 to 1 while it grows in after a tab change, else 1.
    qreal blockScale() const;
    const QStringList &printerItems() const { return m_printerItems; }
    QString terminalAddress() const { return m_terminalAddress; }
    bool isBusy() const;
    Scaffold *scaffold() const { return m_scaffold; }
    // The update feed "Проверить обновление" reads (tests point it elsewhere).
    static QUrl &updateFeed();

signals:
    void printerListDone(); // the printer list has been asked for and has answered (tests)
    void saveDone();        // a station-settings or terminal save has ended (tests)
    void updateChecked();   // "Проверить обновление" has its answer (tests)

private:
    void rebuild();
    void scaleIn();
    QWidget *buildBlock(int index);
    QWidget *companyBlock();
    QWidget *printerBlock();
    QWidget *cashDeskBlock();
    QWidget *syncBlock();
    QWidget *epsBlock();
    QWidget *terminalBlock();

    QCoro::Task<void> getDevicelist();
    QCoro::Task<void> saveStationSettings();
    QCoro::Task<void> showFmDetails();
    QCoro::Task<void> saveTerminal();
    QCoro::Task<void> checkForUpdate();
    void synchronise();

    Scaffold *m_scaffold = nullptr;
    BusyOverlay *m_busy = nullptr;
    QToolButton *m_menu = nullptr;
    QScrollArea *m_area = nullptr;
    QList<QPushButton *> m_tabs;
    QWidget *m_block = nullptr;
    QPointer<QVariantAnimation> m_scaleIn;
    int m_tab = 0;

    QStringList m_printerItems;
    Json m_companyData;
    QString m_terminalAddress;
    bool m_printQrWithPng = false;
    bool m_showClient = false;
    bool m_keyboard = false;
    bool m_syncCatalogue = false;
    bool m_syncTemplate = false;
    bool m_checkingUpdate = false;
};
