#pragma once

// The shift screen (route "/z_report"): opens the shift, shows the running totals of the open shift
// as a Z report on a paper card, and closes the shift after its checks. Everything shown follows
// GnkXReportBloc; the screen loads the shift state when built.

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "models/report.h"
#include "utils/json.h"

class BusyOverlay;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class Scaffold;

class ZReport : public QWidget
{
    Q_OBJECT
public:
    explicit ZReport(QWidget *parent = nullptr);
    ~ZReport() override;

    enum class View { Reload, Closed, Open };
    View view() const;

    QPushButton *reloadButton() const { return m_reload; }
    QPushButton *openShiftButton() const { return m_open; }
    QPushButton *closeShiftButton() const { return m_close; }
    QWidget *card() const { return m_card; }
    Scaffold *scaffold() const { return m_scaffold; }
    bool busy() const;
    // The closing dialog while it is open.
    QWidget *closeDialog() const { return m_dialog; }

    void openShift();
    // Opens the closing dialog.
    void askCloseShift();
    // "Закрыть" in the closing dialog.
    void closeShift();

    // True when the store's "offlineTimestamp" is more than 48 hours before `now`.
    static bool offlineLocked(const QDateTime &now);

private:
    void showState();
    void buildCard(const Json &result);
    QWidget *customTable(const QString &title, qint64 count, double total, double cash, double card);
    // One shift posting under the busy overlay; a snack tells of a posting without a usable answer.
    struct ShiftReply
    {
        bool gone = false;          // the page went away meanwhile
        bool answered = true;       // false: no usable answer
        bool told = false;          // the cashier has had the message already (no reply in time)
        std::optional<Json> result; // none while another posting of its kind runs
    };
    QCoro::Task<ShiftReply> postShift(QCoro::Task<Json> (*post)(), const char *what);
    QCoro::Task<void> runOpenShift();
    QCoro::Task<void> runCloseShift();
    void rescale();

    QStackedWidget *m_views = nullptr; // reload page, scaffold
    QPushButton *m_reload = nullptr;
    Scaffold *m_scaffold = nullptr;
    BusyOverlay *m_busy = nullptr;
    QStackedWidget *m_inner = nullptr; // closed view, open view
    QPushButton *m_open = nullptr;
    QWidget *m_openView = nullptr;
    QVBoxLayout *m_openLayout = nullptr;
    QWidget *m_card = nullptr;
    QPushButton *m_close = nullptr;
    QPointer<QWidget> m_dialog;
    Json m_company = Json::object();
    std::optional<Report> m_report;
    bool m_posting = false;
};
