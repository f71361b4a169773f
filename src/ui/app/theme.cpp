/*
 * Picks the installed font family once, turns design text sizes into scaled pixel fonts on it, and
 * fills the light palette. loadDrawingFiles() measures through font(), so the faces it opens
 * belong to the family the screens draw with. The application object must exist first, as the font
 * database and the style depend on it.
 */
#include "theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QStyle>

#include "platform/scale.h"

namespace theme {

QString fontFamily()
{
    // Chosen at the first call and kept, so a font added later does not change the answer.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        if (families.contains(QStringLiteral("Gilroy")))
            return QStringLiteral("Gilroy");
        return QStringLiteral("Inter");
    }();
    return family;
}

QFont font(double designTextSize, int weight)
{
    QFont f(fontFamily());
    // Qt refuses a pixel size of zero or less: a scaled size of 0.4 rounds to 0 and becomes 1.
    f.setPixelSize(std::max(1, qRound(Scale::sp(designTextSize))));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

QPalette palette()
{
    // A light scheme: white surfaces, dark text, the orange as the highlight.
    QPalette p;
    const QColor text(0x1F, 0x1F, 0x1F);
    p.setColor(QPalette::Window, QColor(0xF5, 0xF6, 0xF8));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF0, 0xF1, 0xF3));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, Qt::white);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, secondary);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, text);
    // The calls above without a group set the colour for all groups, so these disabled ones must
    // follow them or be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, secondary);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    p.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    return p;
}

void loadDrawingFiles()
{
    // A text measured in a weight opens and maps that weight's face.
    for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold})
        QFontMetrics(font(14, weight)).horizontalAdvance(QLatin1Char('0'));
    // The icon itself is dropped; asking for it is what loads the files.
    QApplication::style()->standardIcon(QStyle::SP_LineEditClearButton);
}

} // namespace theme
