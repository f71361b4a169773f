#pragma once

// Process-wide notifiers: a value and a changed signal. Setting a different value tells the
// listeners; flipping a boolean one always tells them, because its value carries no meaning.

#include <QObject>

class BoolNotifier : public QObject
{
    Q_OBJECT
public:
    explicit BoolNotifier(bool start = false, QObject *parent = nullptr) : QObject(parent), m_value(start) {}
    bool value() const { return m_value; }
    void set(bool v)
    {
        if (v == m_value)
            return;
        m_value = v;
        emit changed(m_value);
    }
    void flip() { set(!m_value); }

signals:
    void changed(bool value);

private:
    bool m_value;
};

class IntNotifier : public QObject
{
    Q_OBJECT
public:
    explicit IntNotifier(int start = 0, QObject *parent = nullptr) : QObject(parent), m_value(start) {}
    int value() const { return m_value; }
    void set(int v)
    {
        if (v == m_value)
            return;
        m_value = v;
        emit changed(m_value);
    }

signals:
    void changed(int value);

private:
    int m_value;
};
