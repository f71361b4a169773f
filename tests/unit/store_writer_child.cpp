// Writes the store as fast as it can until it is killed; tst_store kills it at random points.
// Every snapshot it writes is self-consistent: "state" names its step n and holds a payload made
// from n; "operations" lists the steps n or n-1 down to 1.

#include <QCoreApplication>

#include "utils/env.h"

std::string payloadFor(int n)
{
    return std::string(size_t(20000 + (n * 7919) % 400000), char('a' + n % 26));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Storage store(QString::fromLocal8Bit(argv[1]));
    // Go on from the archive's length: a kill may have come between the two writes of a step.
    const auto ops = store.read("operations");
    int n = ops && ops->is_array() ? int(ops->size()) : 0;
    for (;;) {
        ++n;
        store.write("state", Json{{"n", n}, {"payload", payloadFor(n)}});
        store.prepend("operations", n);
    }
}
