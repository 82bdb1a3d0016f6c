/* What the client finds out about the place it was started in: the things a real
 * client depends on and the launcher is meant to prepare. */
#ifndef CLIENT_FACTS_H
#define CLIENT_FACTS_H

#include <windows.h>

typedef struct {
  wchar_t program_folder[MAX_PATH];
  wchar_t working_directory[MAX_PATH];
  wchar_t temp_folder[MAX_PATH]; /* %TEMP% as this process sees it */
  wchar_t d3d9_path[MAX_PATH];   /* where the loaded d3d9.dll lies; empty if none loaded */
  BOOL d3d9_from_program_folder;
  BOOL d3d9_is_standin;     /* it has the stand-in's marker export */
  BOOL d3d9_created_device; /* Direct3DCreate9 returned something */
  BOOL qmrclient_present;   /* %TEMP%\QMRClient is a folder */
} ClientFacts;

void gather_client_facts(ClientFacts *facts);

#endif
