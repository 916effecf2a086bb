// The system's name, location and contact (at most 255 characters each).
#pragma once

// Each copies the text into buf (at least 256 bytes) and returns 1.
int sysname_get_name(char* buf);
int sysname_get_location(char* buf);
int sysname_get_contact(char* buf);
