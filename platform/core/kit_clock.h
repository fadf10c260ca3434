// The kit's 31-bit millisecond counter and its Mersenne-Twister random numbers.
#pragma once

int kit_get_time_ms(void);       // wraps at 2^31; elapsed = (unsigned)(now - before)
int kit_random(int max);         // 0..max inclusive; max <= 0 gives 0
void kit_random_seed(unsigned int seed);  // kit start seeds from the clock; tests seed explicitly
// Tests that need chosen numbers give kit_random a source of their own (null restores the
// generator); the source gets max and its result is clamped to 0..max.
void kit_random_set_source(int (*source)(int max));
