#pragma once

// A screen's busy cover: while busy, a dim layer with a spinner lies over the body and takes its
// input.

#include <QWidget>

class BusyOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit BusyOverlay(QWidget *body, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const;
    QWidget *body() const { return m_body; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_body;
    QWidget *m_cover;
};
