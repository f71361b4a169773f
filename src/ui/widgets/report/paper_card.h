#pragma once

// An off-white card like a paper slip: torn zigzag top and bottom edges (TopClipper,
// BottomClipper) around a body.

#include <QColor>
#include <QWidget>

class QVBoxLayout;

class PaperCard : public QWidget
{
    Q_OBJECT
public:
    static inline const QColor paper{0xFA, 0xF8, 0xF3};

    // Takes ownership of the body.
    explicit PaperCard(QWidget *body, QWidget *parent = nullptr);
    QWidget *body() const { return m_body; }

private:
    QWidget *m_body;
};
