#pragma once

// The five root state holders, each made on its first look-up and kept for the rest of the run.

class Receipt;
class ProductsBloc;
class FmBloc;
class IkpuBloc;
class GnkXReportBloc;

Receipt &rootReceipt();
ProductsBloc &productsBloc();
FmBloc &fmBloc();
IkpuBloc &ikpuBloc();
GnkXReportBloc &gnkXReportBloc();

// Which holders exist now (tests).
bool rootReceiptCreated();
bool productsBlocCreated();
bool fmBlocCreated();
bool ikpuBlocCreated();
bool gnkXReportBlocCreated();

// Deletes the holders that were made, in the reverse order; the root view calls it when it goes.
void closeRootProviders();
