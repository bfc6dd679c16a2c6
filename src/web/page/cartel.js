// The poster is made by the server in the chosen language: a new choice asks for it again.
'use strict';

document.addEventListener('tarvelo-idioma', () => location.reload());
