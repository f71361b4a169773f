#pragma once

// The stand-in for the native channel "uz.zelvano.zelvano/print". The application invokes "scan"
// and "scanBarcode"; the native side calls back through one handler at a time. There is no native
// side on the desktop: tests and the keyboard-wedge listener play it with deliverFromNative.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

class MethodChannel : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const QString &method, const QVariant &args)>;

    explicit MethodChannel(const QString &name, QObject *parent = nullptr);
    QString name() const { return m_name; }

    // "scan", "scanBarcode"
    void invokeMethod(const QString &method);
    // Replaces the handler before; an empty function removes it.
    void setMethodCallHandler(Handler handler);
    // Installs a handler that lives as long as owner: removed when owner is destroyed (unless a
    // newer handler replaced it).
    void setMethodCallHandler(QObject *owner, Handler handler);
    bool hasHandler() const;
    // What the native side does: calls the current handler, if any.
    void deliverFromNative(const QString &method, const QVariant &args);

signals:
    void invoked(const QString &method);

private:
    QString m_name;
    Handler m_handler;
    quint64 m_generation = 0;
};

MethodChannel &platformChannel();
