// The baseline of start-up measurements: the smallest C++ console program.

#include <iostream>

int main()
{
    std::cout << "Hello, world" << std::endl;
}
