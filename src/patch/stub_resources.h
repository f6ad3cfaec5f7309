/* The names of the stub's resources, for the resource script that builds the
   stub and for the contract header (stub_contract.hpp) that the stub's code
   and make-patcher read them from. Plain preprocessor definitions, so the
   resource compiler takes them too. */
#ifndef PATCHER_STUB_RESOURCES_H
#define PATCHER_STUB_RESOURCES_H

#define PATCHER_ICON_RESOURCE MAINICON
#define PATCHER_PICTURE_RESOURCE FORM1_IMAGESHOW1_BRUSH_BMP
#define PATCHER_TEXT_RESOURCE INFO_TEXT
#define PATCHER_MUSIC_RESOURCE MUSIC
#define PATCHER_VERSION_RESOURCE 1

/* A name as a C string. */
#define PATCHER_RESOURCE_TEXT(name) #name
#define PATCHER_RESOURCE_NAME(name) PATCHER_RESOURCE_TEXT(name)

#endif
