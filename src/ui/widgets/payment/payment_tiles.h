#pragma once

// The four payment-kind tiles and, for the QR code, the choice of the payment application. The sale
// desk's payment sheet and the further-payment sheet show the same row; the chosen kind is the
// process-wide paymentTypeIndex / paymentTypeTitle, which the owner sets on a tile press.

#include <QPushButton>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

struct PaymentKind
{
    QString title;       // paymentTypeTitle
    QString imagePath;   // the tile's icon
    QString amountTitle; // the amount sheet's title
};
// Card, cash, QR code, mixed, in this order; the index is paymentTypeIndex.
const std::array<PaymentKind, 4> &paymentKinds();
// The amount sheet's title for a payment kind; any title but the first, second and last is QR code.
QString amountSheetTitle(const QString &paymentTypeTitle);

struct PaymentApplication
{
    QString value;
    QString icon;
};
// Payme, Click, Uzum, Oson, left to right.
const std::array<PaymentApplication, 4> &paymentApplications();

// One payment-kind tile: the icon above the title, orange with white when chosen.
class PaymentTile : public QPushButton
{
    Q_OBJECT
public:
    PaymentTile(const PaymentKind &kind, QWidget *parent = nullptr);
    void setChosen(bool chosen);
    bool chosen() const { return m_chosen; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaymentKind m_kind;
    bool m_chosen = false;
};

// One application tile: a white tile with the application's icon; chosen (its value equals the
// group value) it casts a soft shadow. A tap makes the change call with the value.
class RadioButton : public QPushButton
{
    Q_OBJECT
public:
    RadioButton(const QString &value, const QString &icon, const QString &groupValue,
                std::function<void(const QString &)> onChanged, QWidget *parent = nullptr);
    void setGroupValue(const QString &groupValue);
    QString value() const { return m_value; }
    bool selected() const { return m_value == m_groupValue; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_value;
    QString m_icon;
    QString m_groupValue;
};

class QLabel;

class PaymentTiles : public QWidget
{
    Q_OBJECT
public:
    explicit PaymentTiles(const QString &application = QStringLiteral("payme"), QWidget *parent = nullptr);

    QString application() const { return m_application; }
    // Marks the tile of paymentTypeIndex and shows the application row for the QR code; done on
    // every flip of receiptChange, which every tile press makes.
    void refresh();

    PaymentTile *tile(int index) const { return m_tiles.at(size_t(index)); }
    RadioButton *applicationTile(int index) const { return m_apps.at(size_t(index)); }
    bool applicationsShown() const;

signals:
    void tilePressed(int index);
    void applicationChosen(const QString &value);

private:
    void choose(const QString &value);

    QString m_application;
    std::array<PaymentTile *, 4> m_tiles{};
    std::array<RadioButton *, 4> m_apps{};
    QWidget *m_appRow = nullptr;
};
