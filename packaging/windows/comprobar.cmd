@echo off
rem Checks the profile and the competition database (tarvelo --check) in a console window that
rem stays open until a key is pressed: the start menu's "Comprobar la base de datos".
"%~dp0tarvelo.exe" --check
echo.
pause
