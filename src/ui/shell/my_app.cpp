#include "my_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QResizeEvent>
#include <QScreen>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/scale.h"
#include "routes.h"
#include "store_failure_strip.h"
#include "ui/app/navigator.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/fiscal_wait_strip.h"
#include "ui/widgets/other/messages.h"

// Outside any namespace, as the resource macro requires.
static void initAssets()
{
#ifdef KASSA_HAVE_ASSETS
    Q_INIT_RESOURCE(assets);
#endif
}

void initUiResources()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    initAssets();
    registerPages();
}

bool installPlatformTranslations()
{
    static QTranslator translator;
    static const bool loaded =
        translator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(&translator);
    return loaded;
}

MyApp::MyApp(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    // The till fills its screen: the pages are built once at the size of the maximised window,
    // rather than at the design size and again at the first resize. The native window is made
    // first, so that its frame counts where the platform knows it before the window is mapped.
    winId();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        resize(screen->availableSize().shrunkBy(windowHandle()->frameMargins()));
        Scale::setWindowSize(size());
    }
    qApp->setPalette(theme::palette());
    QFont base(theme::fontFamily());
    base.setPixelSize(14);
    qApp->setFont(base);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Above the pages, so the cashier sees at once that sales are not being saved.
    layout->addWidget(new StoreFailureStrip(this));
    m_navigator = new Navigator(this);
    layout->addWidget(m_navigator);
    NavigationService::setNavigator(m_navigator);

    // Sheets and dialogs cover the whole window; toasts float above them.
    OverlayHost::instance()->setHostWidget(this);
    setMessageWindow(this);
    // The cashier sees that the till waits for the fiscal service, whichever page is shown.
    new FiscalWaitStrip(this);

    m_navigator->pushNamed(initialRoute);
}

MyApp::~MyApp()
{
    if (OverlayHost::instance()->hostWidget() == this)
        OverlayHost::instance()->setHostWidget(nullptr);
    // The pages go first: they hold connections to the state holders.
    delete m_navigator;
    m_navigator = nullptr;
    closeRootProviders();
}

void MyApp::resizeEvent(QResizeEvent *event)
{
    Scale::setWindowSize(event->size());
    QWidget::resizeEvent(event);
}
