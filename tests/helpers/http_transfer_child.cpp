// The application's program as HttpExchange starts it for one request, without the rest of the
// application: the same serving code, in a program the services' tests can build on its own.
#include "core/HttpTransferChild.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return HttpTransferChild::serve();
}
