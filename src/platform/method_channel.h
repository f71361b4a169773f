#pragma once

// The native channel "uz.zelvano.zelvano/print". The application invokes "scan" and "scanBarcode";
// the native side calls back through one handler at a time. On the desktop the native side is the
// keyboard-wedge scanner: after either method it takes the scanner's next code and calls back with
// it under the same method name (tests also play it with deliverFromNative).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class WedgeListener;

class MethodChannel : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const QString &method, const QVariant &args)>;

    explicit MethodChannel(const QString &name, QObject *parent = nullptr);
    QString name() const { return m_name; }

    // "scan", "scanBarcode": the scanner's next code comes back through the handler.
    void invokeMethod(const QString &method);
    // Replaces the handler before; an empty function removes it, and with it a scan asked for.
    void setMethodCallHandler(Handler handler);
    // Installs a handler that lives as long as owner: removed when owner is destroyed (unless a
    // newer handler replaced it).
    void setMethodCallHandler(QObject *owner, Handler handler);
    bool hasHandler() const;
    // What the native side does: calls the current handler, if any.
    void deliverFromNative(const QString &method, const QVariant &args);

    // The scanner whose codes answer "scan" and "scanBarcode" (the application's wedge listener
    // for platformChannel()).
    void scanWith(WedgeListener *scanner);
    // The method whose scan is still waiting for a code.
    std::optional<QString> scanAskedBy() const { return m_scanAsked; }

signals:
    void invoked(const QString &method);

private:
    void codeScanned(const QString &code);

    QString m_name;
    std::optional<QString> m_scanAsked;
    Handler m_handler;
    quint64 m_generation = 0;
};

MethodChannel &platformChannel();
