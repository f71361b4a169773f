#pragma once

// "module_operation_type" as the service reads it from a body and keeps it in the receipts table.

namespace emu::op {

enum Type : int {
    OpenShift = 1,
    CloseShift = 2,
    Sale = 3,
    Refund = 4,
    Advance = 8,
    AdvancePayment = 9, // a further payment on an advance
    Credit = 10,
    CreditPayment = 11, // a further payment on a credit
};

} // namespace emu::op
