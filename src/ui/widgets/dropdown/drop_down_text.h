#pragma once

// The receipt-kind header of the cart panel: state::receiptKindTitle in large bold letters with
// a down arrow; a tap opens the list of kinds, choosing one stores it and sets the root receipt's
// operation type.

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <optional>

class Popover;

// "Продажа" -> 3, "Авансовый чек" -> 8, "Кредитный чек" -> 10; another title: no value.
std::optional<int> operationTypeForKind(const QString &title);

class DropDownText : public QAbstractButton
{
    Q_OBJECT
public:
    DropDownText(const QString &title, const QStringList &entries, QWidget *parent = nullptr);

    bool isOpen() const { return m_open; }
    QString currentTitle() const { return m_currentTitle; }
    QWidget *popover() const;

    void onReceiptKindSelected(const QString &title);
    // The width of `text` set on one line in `font`, up to the next whole number.
    static int textSize(const QString &text, const QFont &font);

    QSize sizeHint() const override;

signals:
    void popoverOpened();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onHeaderTap();
    void applyOperationType(const QString &title);
    // Shows state::receiptKindTitle when it changed without a choice here.
    void followKind();
    QFont titleFont() const;

    QStringList m_entries;
    bool m_open = false;
    QString m_currentTitle;
    QPointer<Popover> m_popover;
};
