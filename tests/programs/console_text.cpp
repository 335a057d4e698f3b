// Test program: writes a Korean console text (EUC-KR) and a byte that is no EUC-KR
// character through the console writer, as the service's console lines are written.
#include "platform/console.h"

int main() {
    // "서비스가 정상적으로 설치 되었습니다.\n"
    platform::consoleWrite(
        "\xbc\xad\xba\xf1\xbd\xba\xb0\xa1 \xc1\xa4\xbb\xf3\xc0\xfb\xc0\xb8\xb7\xce "
        "\xbc\xb3\xc4\xa1 \xb5\xc7\xbe\xfa\xbd\xc0\xb4\xcf\xb4\xd9.\n");
    platform::consoleWrite("M\xff\n");
    return 0;
}
