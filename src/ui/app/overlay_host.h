#pragma once

// Sheets, dialogs and popovers: a stack of overlays above the pages. Opening or closing one never
// touches the page stack.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

class OverlayHost : public QObject
{
    Q_OBJECT
public:
    static OverlayHost *instance();

    // The widget overlays are shown over (the frame's page area); set by the frame.
    void setHostWidget(QWidget *host);
    QWidget *hostWidget() const;

    // Takes ownership and shows the overlay above the pages, on top of the overlay stack.
    void open(QWidget *overlay);
    void closeTop();
    void close(QWidget *overlay);
    int count() const;
    QWidget *top() const;

signals:
    void closed(QWidget *overlay);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit OverlayHost(QObject *parent = nullptr);
    void layoutOverlays();
    void prune();
    QPointer<QWidget> m_host;
    std::vector<QPointer<QWidget>> m_stack;
};
