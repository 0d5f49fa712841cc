/* A program of the library's users: a sphere in a world block, to the file named on the command
 * line, in the encoding named second ("ascii" if none). */
#include <ri.h>

int main(int argc, char *argv[]) {
    RtString format[1];
    if (argc < 2) return 2;
    format[0] = argc > 2 ? argv[2] : "ascii";
    RiBegin(argv[1]);
    RiOption("rib", "format", (RtPointer)format, RI_NULL);
    RiWorldBegin();
    RiSphere(1.0f, -1.0f, 1.0f, 360.0f, RI_NULL);
    RiWorldEnd();
    RiEnd();
    return RiLastError == RIE_NOERROR ? 0 : 1;
}
