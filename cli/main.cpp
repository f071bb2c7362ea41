#include <iostream>

#include "cli.hpp"
#include "vault/memory.hpp"

int main(int argc, char** argv) {
    kalvor::keep_large_buffers_in_heap();
    return kalvor::cli::run_cli(argc, argv, std::cin, std::cout, std::cerr);
}
