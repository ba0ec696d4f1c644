// The text console, the keyboard test and the millisecond delay.
#pragma once

#include <cstdint>
#include <string_view>

// The current text attribute: foreground bits 0-3, background bits 4-6, blink bit 7.
extern std::uint8_t console_attribute;

// Start-up of the console: the attribute under the cursor, blink bit cleared. Runs before the
// program's first statement, like a runtime unit's initialisation.
void console_start();

void console_clear();
void console_write(std::uint8_t character);
void console_new_line();
void console_write_line(std::string_view text);
bool key_waiting();
void delay_ms(std::uint16_t milliseconds);
