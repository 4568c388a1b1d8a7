#pragma once
// The whole open project to the host: the S-Mode "Get Project" command, and the second step of
// automeasure and bundle; one of its 3D files: "Get 3D File".

#include <string>

class OrrinController;
class TarnInstrumentController;

// Fetches the open project, stores its name as orrin_project_name, forwards its first cloud as
// named points (whatever its type) and then its camera stations. False, with nothing sent, when
// the project cannot be had. Runs on the calling thread (UI or S-Mode worker).
bool ForwardProject(OrrinController& orrin, TarnInstrumentController& forwarding);

// Fetches the 3D file `name` of the open project and forwards it as named points, under the
// project's name when that is the chosen collection. False, with nothing sent, when the file
// cannot be had. Runs on the calling thread.
bool ForwardFile(OrrinController& orrin, TarnInstrumentController& forwarding, const std::string& name);

// Asks the photogrammetry system for the open project's name and stores it as
// orrin_project_name, the collection of what is forwarded next while the project's name is
// chosen: before a single trigger's epoch is forwarded and before continuous capture starts.
void TakeProjectName(OrrinController& orrin, TarnInstrumentController& forwarding);
