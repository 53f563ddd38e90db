// Where the native ads module installs, at load, the seams it fills for the layers below it.
// Reporting info's native-ad signal handler comes here with the native ad signal of asset views.
