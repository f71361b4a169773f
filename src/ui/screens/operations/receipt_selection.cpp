#include "receipt_selection.h"

#include "models/receipt.h"

namespace receiptselection {
std::shared_ptr<Receipt> &selectedReceipt()
{
    static std::shared_ptr<Receipt> selected;
    return selected;
}
} // namespace receiptselection
