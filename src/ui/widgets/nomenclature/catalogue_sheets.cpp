/*
 * Builds two overlay bodies from plain Qt widgets and turns presses and typing into signals;
 * neither class closes itself or carries out the action it reports. The deletion question paints a
 * translucent layer over its whole area, centres a panel on it and emits confirmed or cancelled,
 * and setWaiting() blocks both answers until it is called again with false. The add-product sheet
 * reports edits, Return in the field and its two buttons as separate signals. Its button colour
 * does not follow the field directly: the owner has to pass the current text back through
 * setMirror().
 */
#include "catalogue_sheets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/app/theme.h"
#include "ui/widgets/other/svg_icon.h"

DeleteQuestion::DeleteQuestion(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("deleteQuestion"));
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("deletePanel"));
    // The selector names the object, so the background and radius stay on the panel and do not
    // cascade to the label and buttons inside it.
    m_panel->setStyleSheet(QStringLiteral("#deletePanel { background: white; border-radius: 16px; }"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setFixedWidth(500);
    auto *col = new QVBoxLayout(m_panel);
    col->setContentsMargins(28, 28, 28, 24);
    col->setSpacing(24);
    m_title = new QLabel(title, m_panel);
    m_title->setTextFormat(Qt::PlainText); // names come from the service
    m_title->setWordWrap(true);
    m_title->setFont(theme::font(22, QFont::Bold));
    col->addWidget(m_title);
    auto *row = new QHBoxLayout;
    // The stretch takes the spare width, which pushes both buttons to the right edge.
    row->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Отменить"), m_panel);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #8F98A5; border-radius: 8px;"
                                           " padding: 10px 24px; background: white; }"));
    m_delete = new QPushButton(QStringLiteral("Удалить"), m_panel);
    m_delete->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 8px; padding: 10px 24px;"
                       " background: #E53935; color: white; }"
                       "QPushButton:disabled { background: #EF9A9A; }"));
    row->addWidget(m_cancel);
    row->addWidget(m_delete);
    col->addLayout(row);
    connect(m_cancel, &QPushButton::clicked, this, &DeleteQuestion::cancelled);
    connect(m_delete, &QPushButton::clicked, this, &DeleteQuestion::confirmed);
    // One grid cell with centre alignment keeps the panel at its own size in the middle; without
    // the alignment it would not be centred in the wide cell.
    auto *outer = new QGridLayout(this);
    outer->addWidget(m_panel, 0, 0, Qt::AlignCenter);
}

QString DeleteQuestion::title() const
{
    return m_title->text();
}

// Disabling the cancel button also switches off the press outside the panel, because
// mousePressEvent() tests that button's enabled state. Whoever passes true must pass false again
// if the question stays open, or it can no longer be answered.
void DeleteQuestion::setWaiting(bool waiting)
{
    m_delete->setEnabled(!waiting);
    m_cancel->setEnabled(!waiting);
}

void DeleteQuestion::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // An alpha of 60 out of 255 is roughly 24% black, so what lies underneath stays readable. The
    // panel is a child widget and is painted after this, on top of the dim.
    p.fillRect(rect(), QColor(0, 0, 0, 60));
}

void DeleteQuestion::mousePressEvent(QMouseEvent *event)
{
    // Presses on the bare parts of the panel arrive here too, since a plain QWidget passes them on
    // to its parent, so the geometry test is what keeps them from cancelling. Both the event
    // position and geometry() are in this widget's coordinates and compare directly.
    if (!m_panel->geometry().contains(event->position().toPoint()) && m_cancel->isEnabled())
        emit cancelled();
}

AddProductSheet::AddProductSheet(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("addProductSheet"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(32, 32, 32, 32);
    col->setSpacing(18);
    auto *heading = new QLabel(QStringLiteral("Добавить товар"), this);
    heading->setFont(theme::font(28, QFont::Bold));
    col->addWidget(heading);
    auto *picture = new QLabel(this);
    picture->setAccessibleName(QStringLiteral("Штрих-код"));
    picture->setPixmap(tintedSvg(QStringLiteral("assets/svg/barcode.svg"), theme::primary, QSize(160, 160),
                                 devicePixelRatioF()));
    col->addWidget(picture, 0, Qt::AlignHCenter);
    auto *line = new QLabel(QStringLiteral("Отсканируйте штрих-код сканером или введите вручную"), this);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignCenter);
    line->setFont(theme::font(16));
    col->addWidget(line);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Введите штрих-код"));
    m_field->setAccessibleName(QStringLiteral("Введите штрих-код"));
    m_field->setFont(theme::font(18));
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid #D9DCE1; border-radius: 10px; padding: 10px 12px; }"));
    col->addWidget(m_field);
    m_enter = new QPushButton(this);
    m_enter->setAccessibleName(QStringLiteral("Добавить штрих-код (Enter)"));
    m_enter->setMinimumHeight(52);
    // A QPushButton shows its own text in a single style, so a rich-text label laid into the
    // button carries the half-bold caption.
    auto *enterRow = new QHBoxLayout(m_enter);
    m_enterText = new QLabel(m_enter);
    m_enterText->setTextFormat(Qt::RichText);
    m_enterText->setText(QStringLiteral("<b>Добавить штрих-код </b>(Enter)"));
    m_enterText->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_enterText->setFont(theme::font(18));
    // The label lies over the button; letting mouse events through leaves presses and hover to the
    // button itself.
    m_enterText->setAttribute(Qt::WA_TransparentForMouseEvents);
    enterRow->addWidget(m_enterText, 0, Qt::AlignCenter);
    col->addWidget(m_enter);
    m_without = new QPushButton(QStringLiteral("Добавить товар без штрих-кода"), this);
    m_without->setMinimumHeight(52);
    m_without->setFont(theme::font(18));
    m_without->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #F57F20; border-radius: 10px;"
                                            " color: #F57F20; background: white; }"));
    col->addWidget(m_without);
    col->addStretch(1);
    // Gives the button its first style sheet; an empty mirror selects the secondary colour.
    setMirror(QString());

    // textChanged also fires when code sets or clears the field, so barcodeEdited is not limited
    // to typing by the user.
    connect(m_field, &QLineEdit::textChanged, this, &AddProductSheet::barcodeEdited);
    // returnPressed carries no text, so the field is read at that moment. An empty field is
    // reported as well, and the receiver has to deal with it.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { emit barcodeSubmitted(m_field->text()); });
    connect(m_enter, &QPushButton::clicked, this, &AddProductSheet::enterPressed);
    connect(m_without, &QPushButton::clicked, this, &AddProductSheet::withoutBarcodePressed);
}

// The text is only tested for being empty and is not kept, so a single space already counts as
// filled. The style sheet is replaced as a whole, with just the background varying.
void AddProductSheet::setMirror(const QString &text)
{
    const QColor c = text.isEmpty() ? theme::secondary : theme::primary;
    m_enter->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 10px; background: %1; }").arg(c.name()));
}
