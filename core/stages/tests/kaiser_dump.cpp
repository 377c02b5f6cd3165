// Prints I0 at a few arguments and Kaiser windows of a few lengths and betas, one value a line,
// for the comparison with scipy.
#include <dud/core/stages/timedomainutils.h>

#include <cstdio>

int main()
{
    for (const double x : {0.0, 0.5, 1.0, 3.0, 6.0, 13.0, 40.0, 100.0})
        std::printf("i0 %.17g %.17g\n", x, dud::core::besselI0(x));
    for (const int length : {2, 11, 64, 201}) {
        for (const double beta : {0.0, 5.0, 6.0, 13.0}) {
            dud::core::KaiserWindow window;
            window.update(static_cast<std::size_t>(length), beta);
            std::printf("kaiser %d %.17g", length, beta);
            for (const double value : window.values)
                std::printf(" %.17g", value);
            std::printf("\n");
        }
    }
    return 0;
}
