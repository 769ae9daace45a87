#pragma once
// Debugging aid: writes the device state in force before a pass is drawn into a folder of text
// files and bitmaps, so the pass can be examined outside the program.
#include <string>

#include "platform/D3DX9.h"

// Writes RenderStates.txt, TextureStageStates.txt, Matrices.txt, the bound textures as
// Texture_*.bmp, Material.txt and Shaders.txt into the folder (created when missing). The path is
// used as given; a file that cannot be written is skipped. Nothing is logged.
void DumpDeviceState(const std::string& folder);

// The folder name of one pass of a mesh: "<object>_MeshNN_PassNN", with path separators, drive
// colons and ".." taken out of the object name so the folder stays where the dump is started.
std::string DeviceStateDumpFolder(const std::string& objectName, unsigned meshIndex, unsigned passIndex);
// What mesh drawing does for a mesh whose render-information switch is on: log the mesh and dump
// the state into its pass folder.
void DumpMeshPassState(const std::string& objectName, unsigned meshIndex, unsigned passIndex);

// Names and value texts of states; values a table does not hold give an empty text.
std::string RenderStateName(DWORD state);
std::string RenderStateValueText(DWORD state, DWORD value);
std::string TextureStageStateName(DWORD type);
std::string TextureStageStateValueText(DWORD type, DWORD value);
std::string SamplerStateName(DWORD type);
std::string SamplerStateValueText(DWORD type, DWORD value);
std::string TransformStateName(DWORD type);
// 16 values "%f", ", " between them, each row of four ending with "\n".
std::string MatrixToText(const D3DMATRIX& matrix);

// Device reads through the state manager's device (0 or an empty text without a device).
DWORD GetDeviceRenderState(D3DRENDERSTATETYPE state);
DWORD GetDeviceTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type);
std::string DeviceRenderStateText(D3DRENDERSTATETYPE state);
std::string DeviceTextureStageStateText(DWORD stage, D3DTEXTURESTAGESTATETYPE type);
