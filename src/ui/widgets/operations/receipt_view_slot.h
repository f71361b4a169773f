#pragma once

// The on-screen receipt in the detail panel and the success sheets of the receipt lists, behind one
// function so that the full receipt view can take its place without touching the screens.

class QWidget;
class Receipt;

QWidget *makeReceiptView(const Receipt &receipt, QWidget *parent);
