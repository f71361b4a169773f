#include "auth_page.h"

#include <QLabel>
#include <QStackedWidget>

#include "blocks/fm/fm_bloc.h"
#include "search_fm_page.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/screens/stand_in_frame.h"
#include "utils/state.h"

namespace {
constexpr int kPages = 4;

QWidget *placeholder(const QString &title)
{
    auto *label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(theme::font(32, QFont::DemiBold));
    return label;
}
} // namespace

AuthPage::AuthPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AuthPage"));
    state::currentPageTitle = QStringLiteral("Авторизация");
    fmBloc().add(FmLoadEvent{});

    m_pager = new QStackedWidget;
    for (int i = 0; i < kPages; ++i)
        m_pager->addWidget(new QWidget); // slots, filled when first shown
    // The sign-in toolbar carries no title.
    buildStandInFrame(this, QString(), AppBarKind::WithToolbar, DrawerKind::SignIn, m_pager);

    m_controller = &state::authPageController();
    connect(m_controller, &PageController::pageChanged, this, &AuthPage::showPage);
    showPage(m_controller->initialPage());
}

AuthPage::~AuthPage() = default;

QWidget *AuthPage::pageAt(int index) const
{
    return m_pager->widget(index);
}

void AuthPage::showPage(int index)
{
    if (index < 0 || index >= kPages)
        return;
    QWidget *slot = m_pager->widget(index);
    if (!slot->property("built").toBool()) {
        QWidget *page = nullptr;
        switch (index) {
        case 0:
            page = new SearchFmPage;
            break;
        case 1:
            page = placeholder(QStringLiteral("Выбор кассира"));
            break;
        case 2:
            page = placeholder(QStringLiteral("Вход"));
            break;
        default:
            page = placeholder(QStringLiteral("ПИН-код"));
            break;
        }
        page->setProperty("built", true);
        m_pager->insertWidget(index, page);
        m_pager->removeWidget(slot);
        delete slot;
    }
    m_pager->setCurrentIndex(index);
}
