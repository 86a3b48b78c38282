#include "lib/run.hpp"
#include "lib/test_options.hpp"

#ifdef NIMBRA_TEST_BUILD
int main(int argc, char** argv) {
    nimbra::app_lib::read_test_arguments(argc, argv);
    return nimbra::app::main();
}
#else
int main() { return nimbra::app::main(); }
#endif
