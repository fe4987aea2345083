// The scene routines the timeline calls, one source file per scene.
#pragma once

void RunOpeningCountdown();  // countdown.cpp
void RunTitleScene();        // title.cpp
void PictureAScene();        // pictures.cpp
void FlashColourZero();
void PictureBScene();
void PictureCScene();
void CreditsFrame();
void DrawPictureE();
void RunNoiseTunnel();  // noise_tunnel.cpp
void RenderBlueTunnelFrame();
void ReleaseNoiseTunnel();
void QuadrantPlasmaScene();  // plasma.cpp
void RunSpiralTunnel();      // spiral_tunnel.cpp
void GreetingsScene();       // greetings.cpp
void EndScene();             // end_scene.cpp
