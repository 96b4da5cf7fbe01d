// Compiled only to own the precompiled Qt headers that the project's targets share.
