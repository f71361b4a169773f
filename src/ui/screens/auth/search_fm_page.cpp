#include "search_fm_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "blocks/fm/fm_bloc.h"
#include "platform/scale.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "utils/env.h"
#include "utils/state.h"

SearchFmPage::SearchFmPage(QWidget *parent) : QWidget(parent)
{
    state::currentPageTitle = QStringLiteral("Поиск ФМ");
    storage().write("lang", "ru");
    state::appLanguage = QStringLiteral("ru");

    auto *col = new QVBoxLayout(this);
    col->addStretch(1);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    col->addWidget(m_status);
    m_retry = new QPushButton(QStringLiteral("Найти фискальный модуль"), this);
    m_retry->setCursor(Qt::PointingHandCursor);
    m_retry->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                       " padding: 0 24px; }")
            .arg(theme::primary.name()));
    col->addSpacing(qRound(Scale::h(24)));
    col->addWidget(m_retry, 0, Qt::AlignHCenter);
    col->addStretch(1);
    rescale();
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, &SearchFmPage::rescale);
    connect(m_retry, &QPushButton::clicked, this, [] { fmBloc().add(FmLoadEvent{}); });

    connect(&fmBloc(), &FmBloc::stateChanged, this, &SearchFmPage::showState);
    showState();
}

SearchFmPage::~SearchFmPage() = default;

void SearchFmPage::rescale()
{
    m_status->setFont(theme::font(28, QFont::DemiBold));
    m_retry->setFont(theme::font(20, QFont::DemiBold));
    m_retry->setMinimumHeight(qRound(Scale::h(60)));
}

QString SearchFmPage::statusText() const
{
    return m_status->text();
}

void SearchFmPage::showState()
{
    const FmState &s = fmBloc().state();
    if (std::holds_alternative<FmLoadedState>(s)) {
        m_status->setText(QStringLiteral("Найден фискальный модуль с номером\n") + state::fmNumber);
        m_retry->hide();
    } else if (std::holds_alternative<FmErrorState>(s)) {
        m_status->setText(QStringLiteral("Фискальный модуль не найден!"));
        m_retry->show();
    } else {
        m_status->setText(QStringLiteral("Загрузка..."));
        m_retry->hide();
    }
    m_status->setAccessibleName(m_status->text());
}
