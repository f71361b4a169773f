/*
 * Holds the receipt in a function-local static, null until someone assigns it.
 */
#include "receipt_selection.h"

#include "models/receipt.h"

namespace receiptSelection {
std::shared_ptr<Receipt> &selectedReceipt()
{
    static std::shared_ptr<Receipt> selected;
    return selected;
}
} // namespace receiptSelection
