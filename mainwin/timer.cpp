#include "mainwin/turnstile.h"
#include "records/records.h"

namespace mainwin {

void Turnstile::Timer1_Timer() {
  ++tickCount;
  if (!withinHours(currentUser)) {
    showOutOfHours(currentUser);
    lockOut();
  }
  if (tickCount == saveEvery) {
    minutesUsed += saveEvery;
    const platform::ClockReading now = desktop().clock();
    records_.writeEntry({names[currentUser], now.time.substr(0, 5), minutesUsed, now.date});
    tickCount = 0;
  }
}

}  // namespace mainwin
