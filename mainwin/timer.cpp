#include "mainwin/turnstile.h"

namespace mainwin {

void Turnstile::Timer1_Timer() {
  ++tickCount;
  if (!withinHours(currentUser)) {
    showOutOfHours(currentUser);
    lockOut();
  }
  if (tickCount == saveEvery) {
    minutesUsed += saveEvery;
    writeEntryFile(names[currentUser], clockTime(), minutesUsed);
    tickCount = 0;
  }
}

}  // namespace mainwin
