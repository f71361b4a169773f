/*
 * Describes three credential forms as data and leaves all behaviour to EpsForm. In each spec the
 * field list sets the order on screen, and the last list sets the order in which keys enter the
 * record. Store keys and field keys name data already saved, so renaming one leaves the earlier
 * value unread.
 */
#include "eps_widgets.h"

namespace {

EpsField merchantId()
{
    return {QStringLiteral("Merchant_id"), QStringLiteral("Введите merchant_id"), "merchant_id"};
}

EpsField merchantUserId()
{
    return {QStringLiteral("Merchat_user_id"), QStringLiteral("Введите merchat_user_id"), "merchant_user_id"};
}

// The final true marks the field as secret, which masks its input and keeps its value out of the
// record. The key is a parameter because the third form stores it as "merchant_secret_id", the
// others as "secret_key".
EpsField secretKey(const char *key)
{
    return {QStringLiteral("Secret_key"), QStringLiteral("Введите secret_key"), key, true};
}

} // namespace

EPSClickWidget::EPSClickWidget(QWidget *parent)
    : EpsForm({QStringLiteral("Click"),
               "click",
               QStringLiteral("assets/icons/settings/icon-click.svg"),
               {merchantId(),
                {QStringLiteral("Service_id"), QStringLiteral("Введите service_id:"), "service_id"},
                merchantUserId(),
                secretKey("secret_key")},
               {"service_id", "secret_key", "merchant_id", "merchant_user_id"}},
              parent)
{
}

EPSPaymeWidget::EPSPaymeWidget(QWidget *parent)
    : EpsForm({QStringLiteral("Payme"),
               "payme",
               QStringLiteral("assets/icons/settings/icon-payme.svg"),
               {merchantId(), secretKey("secret_key")},
               {"secret_key", "merchant_id"}},
              parent)
{
}

EPSUzumWidget::EPSUzumWidget(QWidget *parent)
    : EpsForm({QStringLiteral("UZUM Bank"),
               "uzum",
               QStringLiteral("assets/icons/settings/icon-uzumBank.svg"),
               {merchantId(),
                {QStringLiteral("Merchant_service_id"), QStringLiteral("Введите merchant_service_id:"),
                 "merchant_service_id"},
                merchantUserId(),
                secretKey("merchant_secret_id")},
               {"merchant_id", "merchant_service_id", "merchant_user_id", "merchant_secret_id"}},
              parent)
{
}
