/*
 * Turns the state of fmBloc() into one of three looks: loading, module found or module not found.
 * The constructor builds the widgets once; after that showState() rewrites the status text, its
 * colour and the buttons' visibility whenever the bloc or the scale reports a change. The retry
 * button sends FmLoadEvent to the bloc, and a state change it brings comes back through
 * stateChanged. The login button starts the coroutine post(), which turns the pager to page 1 if
 * the station defaults were posted without an exception.
 */
#include "search_fm_page.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "blocks/fm/fm_bloc.h"
#include "platform/logging.h"
#include "platform/scale.h"
#include "services/sign_in_requests.h"
#include "sign_in_parts.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/tls.h"

SearchFmPage::SearchFmPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchFmPage"));
    state::currentPageTitle = QStringLiteral("Поиск ФМ");
    storage().write("lang", "ru");
    state::appLanguage = QStringLiteral("ru");

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, qRound(Scale::h(120)), 0, 0);
    col->setSpacing(0);
    m_title = signIn::plainLabel(QStringLiteral("Вход в систему"), this);
    col->addWidget(m_title);
    col->addSpacing(qRound(Scale::h(36)));

    m_tab = signIn::plainLabel(QStringLiteral("По ФМ"), this);
    m_tab->setStyleSheet(QStringLiteral("color: %1;").arg(theme::primary.name()));
    col->addWidget(m_tab, 0, Qt::AlignLeft);
    col->addSpacing(qRound(Scale::h(6)));
    m_tabBar = new QWidget(this);
    m_tabBar->setAttribute(Qt::WA_StyledBackground);
    m_tabBar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(theme::primary.name()));
    col->addWidget(m_tabBar, 0, Qt::AlignLeft);
    col->addSpacing(qRound(Scale::h(15)));

    // The box gets a fixed height in rescale(), so the buttons below stay put when the status
    // wraps or the number line appears; the stretch keeps both labels at its top.
    m_statusBox = new QWidget(this);
    auto *statusCol = new QVBoxLayout(m_statusBox);
    statusCol->setContentsMargins(0, 0, 0, 0);
    statusCol->setSpacing(0);
    m_status = signIn::plainLabel(QString(), m_statusBox);
    m_status->setWordWrap(true);
    statusCol->addWidget(m_status);
    // The module number comes from the service: its own plain label, in orange.
    m_number = signIn::plainLabel(QString(), m_statusBox);
    m_number->setStyleSheet(QStringLiteral("color: %1;").arg(theme::primary.name()));
    statusCol->addWidget(m_number);
    statusCol->addStretch(1);
    col->addWidget(m_statusBox);
    col->addSpacing(qRound(Scale::h(35)));

    m_retry = signIn::primaryButton(QStringLiteral("Найти фискальный модуль"), this);
    connect(m_retry, &QPushButton::clicked, this, [] { fmBloc().add(FmLoadEvent{}); });
    col->addWidget(m_retry);
    m_login = signIn::primaryButton(trls(QStringLiteral("login")), this);
    connect(m_login, &QPushButton::clicked, this, &SearchFmPage::postStationDefaults);
    col->addWidget(m_login);
    col->addSpacing(qRound(Scale::h(30)));
    col->addStretch(1);

    // Needs the widgets above to exist already, since it dereferences them without a check.
    rescale();
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, &SearchFmPage::rescale);
    connect(&fmBloc(), &FmBloc::stateChanged, this, &SearchFmPage::showState);
    showState();
}

SearchFmPage::~SearchFmPage() = default;

void SearchFmPage::rescale()
{
    m_title->setFont(signIn::font(40, QFont::Bold));
    m_tab->setFont(signIn::font(18, QFont::Bold));
    // The bar is as wide as the tab's text, so the tab's font has to be set before its size hint
    // is read.
    m_tabBar->setFixedSize(m_tab->sizeHint().width(), qRound(Scale::h(4)));
    m_statusBox->setFixedHeight(qRound(Scale::h(112)));
    m_number->setFont(signIn::font(18, QFont::Bold));
    for (QPushButton *b : {m_retry, m_login}) {
        b->setFont(signIn::font(18, QFont::Bold));
        b->setFixedHeight(qRound(Scale::h(64)));
    }
    // m_status gets no font above because its weight depends on the state; showState() sets it at
    // the new scale.
    showState();
}

QString SearchFmPage::statusText() const
{
    return m_status->accessibleName();
}

void SearchFmPage::showState()
{
    const FmState &s = fmBloc().state();
    QString text, number;
    QColor colour = theme::secondary;
    int weight = QFont::Medium;
    if (std::holds_alternative<FmLoadedState>(s)) {
        text = QStringLiteral("Найден фискальный модуль с номером\n");
        // The number is read from the shared state, not from FmLoadedState, so it has to be in
        // place before the bloc reports that state.
        number = state::fmNumber;
        colour = Qt::black;
    } else if (std::holds_alternative<FmErrorState>(s)) {
        text = QStringLiteral("Фискальный модуль не найден!");
        colour = QColor(0xEA, 0x73, 0x6D);
        weight = QFont::Bold;
    } else {
        text = QStringLiteral("Загрузка...");
    }
    // The label's own line break stands for the text's closing "\n".
    QString shown = text;
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    m_status->setText(shown);
    // The accessible name keeps the full text that statusText() returns. With number 123 the label
    // shows the sentence without its break, while the name is the sentence, "\n" and 123.
    m_status->setAccessibleName(text + number);
    m_status->setFont(signIn::font(18, weight));
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    signIn::setPlainText(m_number, number);
    m_number->setVisible(!number.isEmpty());
    // While loading, both buttons are hidden, so neither a second search nor a login can be
    // started from here.
    m_retry->setVisible(std::holds_alternative<FmErrorState>(s));
    m_login->setVisible(std::holds_alternative<FmLoadedState>(s));
}

void SearchFmPage::postStationDefaults()
{
    // The returned task is dropped: a QCoro task starts at once and runs on by itself, and post()
    // catches the request's standard exceptions.
    post();
}

QCoro::Task<void> SearchFmPage::post()
{
    // The page may be destroyed while the request is awaited; the pointer then reads null and the
    // pager is left alone.
    QPointer<SearchFmPage> self(this);
    bool taken = false;
    try {
        co_await signIn::postStationDefaults(state::fmNumber);
        taken = true;
    } catch (const std::exception &e) {
        qCInfo(lcAuth) << "station defaults not taken:" << e.what();
    }
    if (self && taken)
        state::authPageController().jumpToPage(1);
}
