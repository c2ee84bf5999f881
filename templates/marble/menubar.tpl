<!DOCTYPE html>
<html lang="en">
<head>
<title>Menu - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
<header class="bar">
<nav aria-label="Mail">
<a href="%%b_list%%" target="main">Messages</a>
<a href="%%action%%?cmd=checknew&amp;utoken=%%utoken%%&amp;t=%%t%%" target="main">Check for new mail</a>
<a href="%%b_send%%" target="main">Write</a>
<a href="%%action%%?cmd=config&amp;utoken=%%utoken%%" target="main">Settings</a>
<a href="%%action%%?cmd=help&amp;utoken=%%utoken%%" target="main">Help</a>
<a href="%%action%%?cmd=logout&amp;utoken=%%utoken%%" target="_top">Sign out</a>
</nav>
<span class="who">%%fuser%%</span>
</header>
</body>
</html>
