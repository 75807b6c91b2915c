/* A resident program for the process tests: it runs until it is killed. */
#include <unistd.h>

int main(void) {
  for (;;) pause();
}
