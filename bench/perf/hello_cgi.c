/* The yardstick of the server benchmark: the least a CGI program can do, so
   what the board pages add to a request shows as a ratio against it. */
#include <stdio.h>

int main(void) {
  fputs("Content-Type: text/html\r\n\r\n<HTML><BODY>hello</BODY></HTML>\n", stdout);
  return 0;
}
