/*
 * Program entry: hands the arguments to runServer and returns its exit code.
 */
#include "http_server.h"

int main(int argc, char** argv)
{
    return kavu::server::runServer(argc, argv);
}
