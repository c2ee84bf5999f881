<!DOCTYPE html>
<html lang="en">
<head>
<title>%%folder%% - %%product%%</title>
%%include%%head.inc%%
</head>
<body class="frames">
<a class="skip" href="#main">Skip to the messages</a>
<header class="bar">
<nav aria-label="Mail">
<a href="%%b_list%%" target="main">Messages</a>
<a href="%%b_send%%" target="main">Write</a>
<a href="%%action%%?cmd=config&amp;utoken=%%utoken%%" target="main">Settings</a>
<a href="%%action%%?cmd=logout&amp;utoken=%%utoken%%" target="_top">Sign out</a>
</nav>
<span class="who">%%fuser%%</span>
</header>
<iframe id="main" name="main" title="Messages" src="%%ifdef%%docmd%%%%action%%?%%docmd%%%%else%%%%b_list%%%%endif%%"></iframe>
</body>
</html>
