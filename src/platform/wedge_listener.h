#pragma once

// The keyboard-wedge barcode scanner: it types a code as fast key presses ending in Enter. The
// listener watches the key releases of the whole application, gathers their characters, forgets
// what it gathered after a pause of more than 100 ms (a person typing, not the scanner) and
// delivers the gathered code on Enter. The keys still reach the focused widget as usual; the
// product grids take a scan's keys back out of their search fields when the code arrives.

#include <QObject>
#include <QString>

class WedgeListener : public QObject
{
    Q_OBJECT
public:
    explicit WedgeListener(QObject *parent = nullptr);

    // Watches the application's key releases (installs an application event filter).
    void attach();
    static constexpr qint64 pauseLimitMs = 100;

    // One released key: `text` is what it typed.
    void keyReleased(int key, const QString &text);
    QString gathered() const { return m_buffer; }

signals:
    void codeScanned(const QString &code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_buffer;
    qint64 m_last = 0;
};

// The application's listener, made and attached on first use.
WedgeListener &wedgeListener();
