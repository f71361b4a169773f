#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>
#include <future>
#include <qcoro/qcorotask.h>
#include <thread>
#ifdef KASSA_HAS_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "platform/build_version.h"
#include "platform/logging.h"
#include "platform/scale.h"
#include "platform/single_instance.h"
#include "platform/termination.h"
#include "platform/updater.h"
#include "ui/app/on_first_expose.h"
#include "ui/app/quit_when_shown.h"
#include "ui/app/theme.h"
#include "ui/shell/my_app.h"
#include "utils/env.h"
#include "utils/worker.h"

namespace {
// When the store's file is read at the latest, should the first window not be shown by then.
constexpr std::chrono::seconds storeLoadAtLatest{1};

// Start-up goes on whatever the updater does: nothing it throws may stop the till from opening.
QCoro::Task<void> startUpdaterGuarded(Updater &updater)
{
    try {
        co_await startUpdater(updater);
    } catch (const std::exception &e) {
        qCWarning(lcApp) << "updater:" << e.what();
    } catch (...) {
        qCWarning(lcApp) << "updater failed";
    }
}
// A second copy tells the user the till is already open, then ends; it never opens the store.
int alreadyOpen()
{
    const QString text = QStringLiteral("Касса уже открыта.");
    qCWarning(lcApp).noquote() << text;
    bool ok = false;
    const int shownMs = qEnvironmentVariable("KASSA_NOTICE_MS").toInt(&ok);
    if (ok && shownMs <= 0)
        return 0;
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(kWindowTitle), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    // Closes by itself too: nobody need answer a copy that was started by mistake.
    QTimer::singleShot(ok ? shownMs : 8000, &box, &QMessageBox::accept);
    box.exec();
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    // Gathering the installed fonts takes milliseconds, most of them fontconfig's set-up. One
    // worker sets fontconfig up while the application object is made; a second then gathers the
    // fonts while the till claims its instance and runs the updater, before the first page lays
    // out its texts. Both end before the application object does.
    const std::future<void> fontSetUp = std::async(std::launch::async, [] {
#ifdef KASSA_HAS_FONTCONFIG
        FcInit();
#endif
    });
    QApplication app(argc, argv);
    std::jthread fonts([&fontSetUp] {
        fontSetUp.wait(); // set up once: Qt's own call then finds it done
        QFontDatabase::families();
    });
    QApplication::setApplicationName(QStringLiteral("kassa"));
    QApplication::setApplicationVersion(buildVersion());
    initUiResources(); // Q_INIT_RESOURCE(assets): the icons live in the static widget library
    if (!installPlatformTranslations())
        qCWarning(lcApp) << "Qt's own translations were not found; its dialogs stay in English";

    // Before anything reads or writes the store: a second copy would only keep its writes in memory.
    SingleInstance instance;
    if (!instance.claim())
        return alreadyOpen();
    // SIGTERM and the end of the session quit as the user would, so the store's last write lands.
    quitOnTermination(app);
    // The store's file is read in the background once the first window is on screen: reading a
    // large file competes with building the first page, which reads nothing from it. The first
    // page asks it for the PIN lock-out once its keys are known.
    storage(Storage::LoadStart::WhenAsked);

    Updater updater;
    updater.setNotifier([](const UpdateItem &item) {
        // Not modal: start-up must not wait for the user to answer.
        // The feed's description joins the main text, the one label set to plain text.
        QString text = QStringLiteral("Доступна новая версия %1.").arg(item.version.toString());
        if (!item.description.isEmpty())
            text += QStringLiteral("\n\n") + item.description;
        auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Обновление"), text);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    });
    QCoro::waitFor(startUpdaterGuarded(updater));
    // The store's last write reaches the disk before the process ends.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { storage().flush(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager &) { storage().flush(); });

    MyApp root;
    QObject::connect(&instance, &SingleInstance::activationRequested, &root, [&root] {
        root.setWindowState((root.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        root.show();
        root.raise();
        root.activateWindow();
        qCInfo(lcApp) << "brought to the front by a second start";
    });
    // After the first paint; a read that needs the file starts it sooner, and a window that is
    // never shown does not keep it waiting for long. The pools' threads are made first and the
    // screens' drawing files read in, while nothing else competes for the memory map; made before
    // the first window, the threads held it up by milliseconds, each faulting in memory of its own.
    const auto startStore = [] { storage().startLoading(); };
    OnFirstExpose storeAfterFirstPaint([&] {
        QTimer::singleShot(0, &app, [startStore] {
            startPoolThreads();
            theme::loadDrawingFiles();
            startStore();
        });
    });
    QTimer::singleShot(storeLoadAtLatest, &app, startStore);
    root.winId();
    root.windowHandle()->installEventFilter(&storeAfterFirstPaint);
    QuitWhenShown quitWhenShown;
    if (qEnvironmentVariableIsSet("KASSA_QUIT_WHEN_SHOWN"))
        root.windowHandle()->installEventFilter(&quitWhenShown);
    // A till fills its screen.
    root.showMaximized();
    return app.exec();
}
