#pragma once

// The receipt chosen on either receipt list, for the whole run; the flag and the heading texts are
// in utils/state.

#include <memory>

class Receipt;

namespace receiptSelection {
std::shared_ptr<Receipt> &selectedReceipt();
}
