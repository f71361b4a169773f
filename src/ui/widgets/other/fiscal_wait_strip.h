#pragma once

// The frame's strip along the bottom of the window while a posting waits for the fiscal service,
// and the message when one is given up without a reply. It floats above the pages and takes no
// input, so it never changes a page's layout.

#include <QLabel>

class FiscalWaitStrip : public QLabel
{
    Q_OBJECT
public:
    explicit FiscalWaitStrip(QWidget *window);
    static QString waitingText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(bool waiting);
    void place();
};
